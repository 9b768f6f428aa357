%{
// A small grammar over the SQL lexer's tokens for the driver's tests.
#include "server/jastrel/prs/cgrdriver.h"
#define PRS_NOTE_EXPECTED(state) ((void)(state))
%}
%pure-parser
%parse-param { envblock* env } { parsecb* pcb }
%lex-param { envblock* env } { parsecb* pcb }
%token FROM 271 SELECT 273 COUNT 290 IDENTIFIER 304 AS 350
%%
stmt : SELECT hint items FROM IDENTIFIER ';' { pcb->cmdtype = 2014; YYACCEPT; }
     | nest ';' { pcb->cmdtype = 1; YYACCEPT; }
     ;
items : item | items ',' item ;
item : IDENTIFIER
     | IDENTIFIER AS IDENTIFIER
     | COUNT '(' IDENTIFIER ')'
     ;
nest : IDENTIFIER | '(' nest ')' ;
hint : /* empty */ | '[' dirs ']' ;
dirs : dir | dirs dir ;
dir : IDENTIFIER
    | error { yyerrok; yyclearin; env->error = 0; }
    ;
%%
