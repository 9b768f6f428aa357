package com.vorntechnology.talvo.nativeapi;

/** Test stand-in of the service's NativeWrapper: the 18 natives, the library loaded from talvoutil.library. */
public final class NativeWrapper {
    static {
        System.load(System.getProperty("talvoutil.library"));
    }

    private NativeWrapper() {}

    public static native boolean initializeXCNF();

    public static native void destroyXCNF();

    public static native int setFileReadonly(String path, boolean readOnly);

    public static native int getFreeSpaceOnDrive(String path);

    public static native String convertLongToShort(String path);

    public static native String convertShortToLong(String path);

    public static native int isSameDrive(String a, String b);

    public static native int isSameFile(String a, String b);

    public static native int moveFile(String from, String to);

    public static native int copyFile(String from, String to);

    public static native String[] getRootDrives();

    public static native boolean checkUserExistence(String domain, String user, String password);

    public static native boolean launchAgent(String directory, String[] arguments, String environment);

    public static native boolean launchAgentAsUser(String domain, String user, String password, String directory,
                                                   String[] arguments, String environment);

    public static native byte[] getData(String path, int[] rc);

    public static native byte[] lock(String path, int[] out);

    public static native void unlock(int handle, byte[] data, boolean write, int[] rc);

    public static native int checkState(String path);
}
