@ECHO OFF
REM The README's DOS lines as it gives them (check-readme-commands holds
REM each line of MYSETUP.BAT and these to the README's), with FSBSIM.COM
REM copied as FSBPROBE.COM and the answer chosen by SET FSBSIM=133, as the
REM README tells batch authors to try their files. MYSETUP.BAT clears the
REM screen by its FSBPROBE, so the screen afterwards is what it printed.
REM First the examples the README shows, each to a file.
FSBPROBE /D > D.TXT
FSBPROBE /V > V.TXT
FSBSIM /D > SD.TXT
FSBSIM 133 /V > SV.TXT
REM Then every other command it gives a user to type.
FSBPROBE /? > HELP.TXT
FSBPROBE/? > HELP2.TXT
FSBSIM > SIMHELP.TXT
FSBSIM /? > SIMHELP2.TXT
FSBSIM 100 > S100.TXT
FSBSIM 133 > S133.TXT
FSBSIM UNKNOW > SUNK.TXT
FSBPROBE
CALL LEVEL PLAIN.TXT
ECHO %MBCLK%> PLAINM.TXT
CLS
FSBPROBE /X
SCREEN > REFUSED.BIN
COPY FSBSIM.COM FSBPROBE.COM
SET FSBSIM=133
CALL MYSETUP
SCREEN > B133.BIN
SET FSBSIM=UNKNOW
CALL MYSETUP
SCREEN > BUNK.BIN
SET FSBSIM=133
FSBPROBE > FSB.TXT
