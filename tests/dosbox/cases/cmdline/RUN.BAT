@ECHO OFF
REM The help and a refused command line: nothing cleared, MBCLK kept,
REM status 0. Then /V over the simulated 133 MHz board.
SET MBCLK=before
CLS
ECHO Above the help.
FSBPROBE /?
CALL LEVEL LHELP.TXT
FSBPROBE/X
CALL LEVEL LBAD.TXT
SCREEN > SCREEN.BIN
ECHO %MBCLK%> MKEPT.TXT
FSBT133 /V > VERBOSE.TXT
CALL LEVEL LV.TXT
ECHO %MBCLK%> MV.TXT
