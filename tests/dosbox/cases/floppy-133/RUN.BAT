@ECHO OFF
REM The release as a user gets it: the example batch file, run from the
REM floppy image as drive A:.
A:
CALL A:\FSBDEMO.BAT
C:
SCREEN > SCREEN.BIN
