@ECHO OFF
REM What a user at the prompt sees: the probe on this machine, then the test
REM variant over a board reporting 100 MHz and one reporting 133 MHz, then
REM the probe's /V and /D. Each leaves its screen, its exit status as
REM IF ERRORLEVEL tests it, and MBCLK afterwards.
FSBPROBE
CALL LEVEL RC1.TXT
SCREEN > SCREEN1.BIN
ECHO MBCLK=%MBCLK%> ENV1.TXT
FSBTEST 00
CALL LEVEL RC2.TXT
SCREEN > SCREEN2.BIN
ECHO MBCLK=%MBCLK%> ENV2.TXT
FSBTEST 01
CALL LEVEL RC3.TXT
SCREEN > SCREEN3.BIN
ECHO MBCLK=%MBCLK%> ENV3.TXT
FSBPROBE /V
CALL LEVEL RC4.TXT
SCREEN > SCREEN4.BIN
ECHO MBCLK=%MBCLK%> ENV4.TXT
REM /D stores nothing: MBCLK is cleared first, so that what it shows
REM afterwards is not the run before it.
SET MBCLK=
CLS
FSBPROBE /D
CALL LEVEL RC5.TXT
SCREEN > SCREEN5.BIN
ECHO MBCLK=%MBCLK%> ENV5.TXT
