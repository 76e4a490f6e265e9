@ECHO OFF
REM What a user sees: the probe's line (captured from standard output),
REM its exit status as IF ERRORLEVEL tests it, and MBCLK afterwards.
FSBPROBE > OUT.TXT
IF ERRORLEVEL 3 GOTO E3
IF ERRORLEVEL 2 GOTO E2
IF ERRORLEVEL 1 GOTO E1
ECHO 0> RC.TXT
GOTO DONE
:E3
ECHO 3+> RC.TXT
GOTO DONE
:E2
ECHO 2> RC.TXT
GOTO DONE
:E1
ECHO 1> RC.TXT
:DONE
ECHO MBCLK=%MBCLK%> ENV.TXT
