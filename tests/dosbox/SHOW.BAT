@ECHO OFF
REM What a user at the prompt sees, three times: the probe on this machine,
REM then the test variant over a board reporting 100 MHz and one reporting
REM 133 MHz. Each leaves its screen, its exit status as IF ERRORLEVEL tests
REM it, and MBCLK afterwards.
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
