@ECHO OFF
REM At the console the line stands on row 0 of the cleared screen.
SCREEN A9E
FSBPROBE
CALL LEVEL LEVEL.TXT
SCREEN > SCREEN.BIN
