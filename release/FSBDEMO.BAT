@ECHO OFF
REM FSBDEMO.BAT: branch on the front-side bus that FSBPROBE reports.
REM MBCLK is cleared first, so that afterwards it tells whether FSBPROBE
REM ran and stored its result; without it the ERRORLEVEL may be another
REM program's. IF ERRORLEVEL n is true for status n or higher: test the
REM highest first. Status 1 is 100 MHz only with MBCLK=100MHz.
SET MBCLK=
FSBPROBE
IF ERRORLEVEL 2 GOTO FSB133
IF ERRORLEVEL 1 GOTO FSB100
IF NOT "%MBCLK%"=="Unknow" GOTO NOTRUN
ECHO Bus speed not recognised.
GOTO END
:FSB133
IF NOT "%MBCLK%"=="133MHz" GOTO NOTRUN
ECHO Setting up for 133 MHz.
GOTO END
:FSB100
IF NOT "%MBCLK%"=="100MHz" GOTO NOTSET
ECHO Setting up for 100 MHz.
GOTO END
:NOTSET
ECHO FSBPROBE could not store MBCLK, or did not run.
GOTO END
:NOTRUN
ECHO FSBPROBE did not run.
:END
ECHO MBCLK is %MBCLK%
