@ECHO OFF
REM FSBDEMO.BAT: branch on the front-side bus that FSBPROBE reports.
REM IF ERRORLEVEL n is true for status n or higher: test the highest first.
FSBPROBE
IF ERRORLEVEL 2 GOTO FSB133
IF ERRORLEVEL 1 GOTO FSB100
ECHO Bus speed not recognised.
GOTO END
:FSB133
ECHO Setting up for 133 MHz.
GOTO END
:FSB100
ECHO Setting up for 100 MHz.
:END
ECHO MBCLK is %MBCLK%
