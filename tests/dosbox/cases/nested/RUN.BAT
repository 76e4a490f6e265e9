@ECHO OFF
REM From a COMMAND /C child shell the root interpreter gets MBCLK; the child
REM shell's own environment does not.
COMMAND /C CHILD.BAT
SET > ROOT.TXT
