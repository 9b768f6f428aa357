00000^0^Successful completion
01000^7^Warning
01004^0^String data was cut to fit
02000^100^No data
08001^-363^Cannot connect to the server
08003^-101^The connection does not exist
0A000^-64^Feature not supported
0B001^-382^Exclusive use of the database is not possible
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
22501^-60^Character string too long
23000^-18^Integrity constraint violated
23500^-18^Unique constraint violated
23601^-146^Delete failed - foreign key violation
23602^-146^Update failed - foreign key violation
23603^-146^Insert failed - foreign key violation
23606^-146^Target tuples not distinct
23700^-18^Check constraint violated
24000^-101^Invalid cursor state
25000^-101^Invalid transaction state
28000^-96^Invalid user name or password
28500^-18^The authorization name exists already
2B000^-91^Privileges were passed on; they are revoked only with CASCADE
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
42545^-91^No privilege to use the object
50000^-64^Function not implemented
50111^-128^Cannot insert into a table selected from
50400^-280^Unknown user, table or object
50500^-73^A field needs to be grouped
50502^-54^All query blocks of a union must project the same number of fields
54001^-213^The statement is too complex
54500^-91^The privilege does not exist or cannot be used
54504^-91^The object of the privilege does not exist
54505^-91^No privilege was named
54508^-91^Unknown routine
54509^-91^The privilege cannot be granted or revoked
58030^-3^A support file or setting is missing
58033^-426^A dictionary file could not be loaded
63400^-280^The object could not be found
70400^-387^The database or schema cannot be opened
80400^-280^The domain does not exist
80607^-382^The domain is in use
80700^-280^Domain not altered for text search
80750^-1^Regular expression search failed
90205^-28^Too many columns
90310^-28^The object is referenced by routines
90320^-146^The constraint does not exist
90330^-124^A system table cannot be renamed
90331^-397^A view is defined on the table
90332^-56^Duplicate table name
90400^-28^Unknown or system table
J0101^-18^The parent table does not exist
J0104^-18^A constraint cannot reference a view
J0112^-18^The referenced columns do not match the primary key
J0113^-169^Existing rows would violate the foreign key
J0115^-170^Invalid foreign key - domain mismatch between referenced and referencing column
J0200^-280^A key column does not exist
J0203^-169^Duplicate values in the proposed key
J0300^-284^The table has a primary key already
J0304^-86^NULL values in proposed primary key
J0400^-18^Duplicate constraint name
K0104^-36^The default and the column type are not compatible
K0200^-36^Duplicate column names
K0300^-28^The column is part of a key
K0301^-397^The column is referenced by a foreign key
K0302^-397^A view or materialized join is defined on the table
K0303^-28^A routine depends on the table
K0304^-28^A stored plan depends on the table
K0310^-169^The table has too few columns
K0400^-36^Column not found
K0500^-34^The column definition is not valid
M0100^-54^The column list does not match the columns
N0001^-4^Overflow in an expression
O0100^-20^A different database cannot be referenced
O0201^-20^The query has too many column references
P0200^-169^The engine answered an entity out of range
P0300^-213^The engine could not complete the operation
P0400^-169^The statement was canceled
Q0100^-123^Failed to open the database
Q0101^-123^Cannot mount the database
Q0102^-123^The database is not available
Q0103^-123^The database is mounted elsewhere
Q0300^-169^A subordinate thread of the statement did not start
T0803^-169^The statement timed out
##
