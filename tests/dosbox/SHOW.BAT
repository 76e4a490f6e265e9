@ECHO OFF
REM What a user at the prompt sees: the probe at the console, the screen it
REM leaves, its exit status as IF ERRORLEVEL tests it, and MBCLK afterwards.
FSBPROBE
CALL LEVEL RC.TXT
SCREEN > SCREEN.BIN
ECHO MBCLK=%MBCLK%> ENV.TXT
