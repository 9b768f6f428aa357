00000^0^Successful completion
01000^7^Warning
01004^0^String data was cut to fit
02000^100^No data
08001^-363^Cannot connect to the server
08003^-101^The connection does not exist
08006^-355^The login on the other server failed
0A000^-64^Feature not supported
0B001^-382^Exclusive use of the database is not possible
0B002^-284^An option was given more than once
0B003^-267^The diagnostics size is not valid
0B005^-164^The access mode is not READ WRITE
0H000^-213^The operation failed
21000^-20^A subquery gave more than one row
22001^-4^String data was cut on the right
22002^-86^A NULL value for a column that is NOT NULL
22003^-4^Numeric value out of range
22007^-11^Invalid date, time or timestamp value
22012^-194^Division by zero
22014^-9^Invalid use of a value
22018^-11^Invalid character value for a cast
22025^-11^Invalid escape sequence
22500^-11^Invalid picture string or type mismatch
22501^-60^The character string is too long
23000^-18^Integrity constraint violated
23500^-18^Unique constraint violated
23601^-146^Delete failed: a foreign key refers to the row
23602^-146^Update failed: a foreign key refers to the row
23603^-146^Insert failed: the foreign key has no parent row
23604^-18^The primary key constraint was violated
23605^-18^The primary key constraint was violated
23606^-169^The target rows are not distinct
23700^-18^Check constraint violated
24000^-101^Invalid cursor state
25000^-101^Invalid transaction state
25006^-164^The transaction is read-only
28000^-96^Invalid user name or password
28500^-18^The authorization name exists already
2B000^-91^Privileges were passed on; they are revoked only with CASCADE
2E001^-18^The connection exists already
35000^-101^Invalid call of the request interface
39100^-169^The routine could not be compiled
39200^-280^The routine or schema could not be found
3F500^-18^The schema already exists
40001^-34^The transaction was rolled back
42000^-20^Syntax error or access rule violation
42100^-20^Name not found
42400^-91^The user is not a database administrator
42500^-121^Creating an authorization needs DBA rights
42502^-91^No privilege on the schema
42505^-121^Naming another authorization needs DBA rights
42510^-121^Dropping another authorization needs DBA rights
42511^-121^The authorizations DBA and PUBLIC cannot be dropped
42512^-397^The authorization still owns, created or granted objects
42530^-124^A system schema cannot be dropped
42531^-397^Dependent objects exist
42535^-201^The domain cannot be used here
42545^-91^No privilege to use the object
50000^-64^Function not implemented
50111^-128^A table cannot be inserted into while it is selected from
50400^-280^Unknown user, table or object
50500^-73^A field needs to be grouped
50501^-85^Only the last query block can have ORDER BY
50502^-54^All query blocks of a union must project the same number of fields
50503^-103^HAVING without GROUP BY needs an aggregate in the projection
50600^-20^Invalid use of WITH SAMPLE OF
50601^-20^Only the last query block can have WITH SAMPLE OF
50700^-20^Invalid use of an aggregate function
50701^-20^Only the last query block can have FETCH FIRST
53100^-292^The disk is full
54001^-213^The statement is too complex
54500^-91^The privilege does not exist or cannot be used
54501^-91^The authorization does not exist
54502^-91^The authorization cannot be used here
54503^-91^The privilege cannot be granted
54504^-91^The object of the privilege does not exist
54505^-91^No privilege was named
54508^-91^Unknown routine
54509^-91^The privilege cannot be granted or revoked
58030^-3^A support file or setting is missing
58033^-426^A dictionary file could not be loaded
62400^-280^The connection does not exist
62401^-397^Dependent objects use the connection
62402^-355^The connection names this server itself
63400^-280^The object could not be found
63401^-18^Unique constraint violated
70400^-387^The database or schema cannot be opened
80110^-169^The domain cannot be created
80111^-178^Invalid precision
80112^-179^Invalid scale
80113^-60^Invalid VARCHAR size
80140^-281^The domain exists already
80141^-20^The domain name is reserved
80310^-397^Dependent objects exist
80311^-397^A system domain cannot be dropped
80400^-280^The domain does not exist
80500^-397^A system domain cannot be renamed
80501^-55^The new domain name is already in use
80600^-397^The domain is not a large object domain
80601^-397^A system domain cannot be altered
80602^-397^The domain is already a text domain
80603^-397^The domain is not a text domain
80604^-58^Wrong type for a dictionary
80605^-60^Wrong length for a dictionary
80606^-58^Wrong collation type for a dictionary
80607^-382^The domain is in use
80700^-280^The domain is not altered for text search
80750^-1^Regular expression search failed
90100^-56^The table name exists already
90205^-28^Too many columns
90206^-20^A key has more than 64 columns
90207^-169^A key without columns
90220^-284^Duplicate UNIQUE clause
90221^-284^Duplicate DEFAULT clause
90222^-284^Duplicate REFERENCES clause
90223^-284^Duplicate CHECK clause
90250^-20^Create view failed - partition clause error
90310^-397^Dependent objects exist
90311^-124^A system table cannot be dropped
90312^-138^The table is a view
90313^-399^The table cannot be dropped with this statement
90314^-397^Dependent objects exist
90315^-399^The table cannot be dropped with this statement
90317^-138^The table is not a snapshot table
90320^-146^The constraint does not exist
90321^-169^A system table cannot be altered
90322^-119^A snapshot cannot be altered
90323^-61^Too many columns
90324^-280^No disabled constraints
90325^-280^The constraint is not disabled
90326^-280^No enabled constraints
90327^-280^The constraint is not enabled
90330^-124^A system table cannot be renamed
90331^-397^A view is defined on the table
90332^-56^Duplicate table name
90400^-28^Unknown or system table
HY000^-1^General error
J0100^-284^The foreign key repeats the parent of an earlier one
J0101^-18^The parent table does not exist
J0103^-280^A foreign key column was not found
J0104^-18^A constraint cannot reference a view
J0105^-55^A foreign key column is named twice
J0108^-218^The parent constraint was not found
J0109^-187^The number of key columns does not match
J0111^-224^The referenced table does not exist
J0112^-18^The referenced columns do not match the primary key
J0113^-169^Existing rows would violate the foreign key
J0114^-218^The referenced key is not enabled
J0115^-170^Invalid foreign key - domain mismatch between referenced and referencing column
J0200^-280^A key column does not exist
J0201^-55^A unique key column is named twice
J0203^-169^Duplicate values in the proposed key
J0204^-55^The key's columns are those of an earlier key
J0205^-218^The foreign key is not disabled
J0300^-284^The table has a primary key already
J0301^-280^A primary key column was not found
J0302^-55^A primary key column is named twice
J0303^-284^Duplicate PRIMARY KEY clause
J0304^-86^NULL values in the proposed primary key
J0400^-18^Duplicate constraint name
K0100^-280^The domain was not found
K0101^-178^Invalid precision
K0102^-179^Invalid scale
K0103^-60^Invalid VARCHAR size
K0104^-36^The default and the column type are not compatible
K0106^-284^Duplicate NOT NULL clause
K0200^-36^Duplicate column names
K0300^-28^The column is part of a key
K0301^-397^The column is referenced by a foreign key
K0302^-397^A view or materialized join is defined on the table
K0303^-28^A routine depends on the table
K0304^-28^A stored plan depends on the table
K0305^-397^A check constraint uses the column
K0310^-169^The table has too few columns
K0400^-36^Column not found
K0500^-34^The column definition is not valid
K0600^-55^A column is named twice
K0700^-34^The correlation name is not unique
L0100^-404^A cursor cannot be declared inside a FOR loop
L0101^-405^A cursor cannot be opened or closed inside a FOR loop
L0102^-407^A cursor cannot be fetched inside a FOR loop
L0200^-406^The cursor is not declared
M0100^-54^The column list does not match the columns
N0001^-4^Overflow in an expression
O0100^-20^A different database cannot be referenced
O0200^-20^A query block has too many table references
O0201^-20^The query has too many column references
P0200^-292^An engine routine failed
P0300^-213^The engine could not complete the operation
P0400^-292^The statement was cancelled
Q0100^-123^Failed to open the database
Q0101^-123^Cannot mount the database
Q0102^-123^The database is not available
Q0103^-123^The database is mounted elsewhere
Q0200^-355^The remote call failed
Q0300^-169^A subordinate thread of the statement did not start
S0101^-292^The relation subsystem refused the request
T0803^-292^The statement timed out
##
