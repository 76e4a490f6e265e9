@ECHO OFF
REM Standard output to a file: the file holds the line and nothing of the
REM clear; the screen is blank in the start attribute less blink.
SCREEN A9E
FSBPROBE > OUT.TXT
CALL LEVEL LEVEL.TXT
SCREEN > SCREEN.BIN
ECHO MBCLK=%MBCLK%> MBCLK.TXT
