@ECHO OFF
REM What a user at the prompt sees: the probe on this machine, then FSBSIM
REM over its simulated board reporting 100 MHz and 133 MHz, then the
REM probe's /V and /D, and last a batch file's branch as its author tries
REM it: FSBSIM.COM copied as FSBPROBE.COM, the answer chosen with SET
REM FSBSIM. Each leaves its screen, its exit status as IF ERRORLEVEL tests
REM it, and MBCLK afterwards.
FSBPROBE
CALL LEVEL RC1.TXT
SCREEN > SCREEN1.BIN
ECHO MBCLK=%MBCLK%> ENV1.TXT
FSBSIM 100
CALL LEVEL RC2.TXT
SCREEN > SCREEN2.BIN
ECHO MBCLK=%MBCLK%> ENV2.TXT
FSBSIM 133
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
REM The example batch file over FSBSIM, in a folder of its own.
MD SIM
COPY FSBSIM.COM SIM\FSBPROBE.COM > NUL
COPY FSBDEMO.BAT SIM > NUL
CD SIM
SET FSBSIM=133
CALL FSBDEMO
CD ..
CALL LEVEL RC6.TXT
SCREEN > SCREEN6.BIN
ECHO MBCLK=%MBCLK%> ENV6.TXT
