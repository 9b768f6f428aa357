// A test-only stand-in for the JDBC driver class: the native methods with
// their Java types, and a short program against the data source "Peer".
package corvane;

public class Driver {
  static native boolean JDBCEntry();
  static native int JDBCConnect(String connectString, Object[] message);
  static native int JDBCDisconnect(int connection);
  static native String JDBCError(int connection, int statement);
  static native int JDBCPrepare(int connection, String sql, boolean escapeProcessing, Object[] message);
  static native int JDBCExecute(int connection, int statement, int[] kinds, int[] sqlTypes, Object[] values,
                                int maxFieldSize, int maxRows, int[] maxFieldSizeOut, int[] maxRowsOut,
                                int[] rowCountOut);
  static native int JDBCFetchScroll(int connection, int statement, int orientation, int[] kinds,
                                    Object[] values);
  static native int JDBCDropStmt(int connection, int statement);

  // Prints one line per step; the test reads them.
  public static void main(String[] args) {
    System.load(args[0]);
    System.out.println("entry " + JDBCEntry());
    Object[] message = new Object[1];
    int slot = JDBCConnect("DSN=Peer", message);
    System.out.println("connect " + slot);
    int[] rows = new int[1];
    int stmt = JDBCPrepare(slot, "SELECT * FROM t", true, message);
    System.out.println("prepare " + stmt);
    System.out.println("execute " + JDBCExecute(slot, stmt, new int[0], new int[0], new Object[0], 0, 0, null,
                                                null, rows));
    int[] kinds = new int[2];
    Object[] values = new Object[2];
    int rc = JDBCFetchScroll(slot, stmt, 1, kinds, values);
    System.out.println("fetch " + rc + " " + kinds[0] + ":" + values[0] + " " + kinds[1] + ":" + values[1]);
    if (rc != 0) System.out.println("fetch error " + JDBCError(slot, stmt));
    System.out.println("error " + JDBCError(slot, -1));
    System.out.println("empty " + JDBCError(slot, 4095));
    System.out.println("bad " + JDBCError(-1, 0));
    JDBCDropStmt(slot, stmt);
    System.out.println("disconnect " + JDBCDisconnect(slot));
  }
}
