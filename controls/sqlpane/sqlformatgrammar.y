%{
// The clause grammar of the SQL formatter: SELECT statements clause by
// clause, every other statement one text. NL is CR LF, IND four blanks.
// Values are texts the parser object keeps; a list's value grows in place.
#include <cstring>

#include "controls/sqlpane/sqlformatparser.h"

#define YYSTYPE std::u16string*
#define yyparse sqlfmt_parse
#define yylex sqlfmt_lex
#define yyerror sqlfmt_error
#define yydebug sqlfmt_debug
#define YYINITSTACKSIZE 200
#define YYMAXDEPTH 10000

namespace {
const std::u16string NL = u"\r\n";
const std::u16string IND = u"    ";
int sqlfmt_lex(YYSTYPE* value, SQLFORMATTER* f) { return f->lex(value); }
// The driver's messages under the formatter's names.
void sqlfmt_error(SQLFORMATTER* f, const char* message) {
  f->reportError(std::strcmp(message, "syntax error") == 0 ? "parse error" : "parser stack overflow");
}
}
%}
%pure-parser
%parse-param { SQLFORMATTER* f }
%lex-param { SQLFORMATTER* f }
%expect 1
%token OTHER_TEXT 258 ITEM_TEXT 259 CONDITION_TEXT 260 AND_OR 261 SELECT_KW 262 FROM_KW 263 WHERE_KW 264
%token GROUP_BY_KW 265 HAVING_KW 266 ORDER_BY_KW 267 SAMPLE_KW 268 SAMPLE_TEXT 269 UNION_KW 270 JOIN_KW 271
%start script
%%
script : statement
       | script statement
       ;
statement : select_statement ';' { f->append(*$1); f->append(u";"); }
          | select_statement { f->append(*$1); }
          | other_statement { f->append(*$1); }
          ;
select_statement : SELECT_KW select_list from_clause clause_tail
                   { $$ = f->value(*$1 + NL + *$2 + NL + *$3); if (!$4->empty()) *$$ += NL + *$4; }
                 ;
other_statement : OTHER_TEXT { $$ = $1; }
                | ';' { $$ = f->value(u";"); }
                ;
select_list : /* empty */ { $$ = f->value(); }
            | ITEM_TEXT { $$ = f->value(IND + *$1); }
            | select_list ',' ITEM_TEXT { $$ = $1; *$$ += u"," + NL + IND + *$3; }
            ;
from_clause : FROM_KW table_list { $$ = f->value(*$1 + NL + *$2); }
            ;
table_list : /* empty */ { $$ = f->value(); }
           | ITEM_TEXT { $$ = f->value(IND + *$1); }
           | table_list ',' ITEM_TEXT { $$ = $1; *$$ += u"," + NL + IND + *$3; }
           | table_list JOIN_KW ITEM_TEXT { $$ = $1; *$$ += NL + *$2 + NL + IND + *$3; }
           ;
clause_tail : where_clause group_clause having_clause sample_clause order_clause union_clause
              {
                std::u16string all = *$1;
                for (std::u16string* part : {$2, $3, $4, $5, $6})
                  if (!part->empty()) all += NL + *part;
                all += NL;
                size_t first = all.find_first_not_of(u" \t\r\n");
                size_t last = all.find_last_not_of(u" \t\r\n");
                $$ = f->value(first == std::u16string::npos ? std::u16string() : all.substr(first, last - first + 1));
              }
            ;
where_clause : /* empty */ { $$ = f->value(); }
             | WHERE_KW where_condition { $$ = f->value(*$1 + NL + *$2); }
             ;
where_condition : CONDITION_TEXT { $$ = f->value(IND + *$1); }
                | where_condition AND_OR CONDITION_TEXT { $$ = $1; *$$ += NL + *$2 + NL + IND + *$3; }
                ;
group_clause : /* empty */ { $$ = f->value(); }
             | GROUP_BY_KW group_list { $$ = f->value(*$1 + NL + *$2); }
             ;
group_list : ITEM_TEXT { $$ = f->value(IND + *$1); }
           | group_list ',' ITEM_TEXT { $$ = $1; *$$ += u"," + NL + IND + *$3; }
           ;
having_clause : /* empty */ { $$ = f->value(); }
              | HAVING_KW having_condition { $$ = f->value(*$1 + NL + *$2); }
              ;
having_condition : CONDITION_TEXT { $$ = f->value(IND + *$1); }
                 | having_condition AND_OR CONDITION_TEXT { $$ = $1; *$$ += NL + *$2 + NL + IND + *$3; }
                 ;
sample_clause : /* empty */ { $$ = f->value(); }
              | SAMPLE_KW SAMPLE_TEXT { $$ = f->value(*$1 + u" " + *$2); }
              ;
order_clause : /* empty */ { $$ = f->value(); }
             | ORDER_BY_KW order_list { $$ = f->value(*$1 + NL + *$2); }
             ;
order_list : ITEM_TEXT { $$ = f->value(IND + *$1); }
           | order_list ',' ITEM_TEXT { $$ = $1; *$$ += u"," + NL + IND + *$3; }
           ;
union_clause : /* empty */ { $$ = f->value(); }
             | UNION_KW select_statement { $$ = f->value(*$1 + NL + *$2); }
             | UNION_KW OTHER_TEXT { $$ = f->value(*$1 + NL + *$2); }
             ;
%%

int SQLFORMATTER::parse() {
  return sqlfmt_parse(this);
}
