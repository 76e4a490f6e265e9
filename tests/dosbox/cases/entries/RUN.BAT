@ECHO OFF
REM An earlier MBCLK is replaced; the other entries keep their order and the
REM new entry stands last.
SET A=1
SET MBCLK=old
SET B=2
FSBTEST 01 > NUL
CALL LEVEL LEVEL.TXT
SET > SET.TXT
ECHO %MBCLK%> MBCLK.TXT
