@ECHO OFF
REM The README's DOS lines as it gives them (check-readme-commands holds
REM each line of BRANCH.BAT and these to the README's), with FSBSIM.COM
REM copied as FSBPROBE.COM and the answer chosen by SET FSBSIM=133, as the
REM README tells batch authors to try their files. BRANCH.BAT clears the
REM screen by its FSBPROBE, so the screen afterwards is what it printed.
REM First the examples the README shows, each to a file.
FSBPROBE /D > D.TXT
FSBPROBE /V > V.TXT
FSBSIM /D > SD.TXT
FSBSIM 133 /V > SV.TXT
COPY FSBSIM.COM FSBPROBE.COM > NUL
SET FSBSIM=133
CALL BRANCH.BAT
SCREEN > B133.BIN
SET FSBSIM=UNKNOW
CALL BRANCH.BAT
SCREEN > BUNK.BIN
SET FSBSIM=133
FSBPROBE > FSB.TXT
