package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** FileApi of the service, reached through the session (written by tools/stubs.py). */
public class FileApi extends Proxy {
    public FileApi(Session session, int handle) {
        super(session, handle);
    }

    public byte[] getFile(java.lang.String a0) {
        return (byte[]) session.invoke(handle, "getFile", new Object[] {a0});
    }

    public com.vorntechnology.talvo.remote.FileEntry getEntry(java.lang.String a0) {
        return (com.vorntechnology.talvo.remote.FileEntry) session.wrap(session.invoke(handle, "getEntry", new Object[] {a0}));
    }

    public byte[] lockFile(java.lang.String a0) {
        return (byte[]) session.invoke(handle, "lockFile", new Object[] {a0});
    }

    public void unlockFile(byte[] a0, boolean a1) {
        session.invoke(handle, "unlockFile", new Object[] {a0, a1});
    }

    public void createFile(java.lang.String a0) {
        session.invoke(handle, "createFile", new Object[] {a0});
    }

    public void deleteFile(java.lang.String a0) {
        session.invoke(handle, "deleteFile", new Object[] {a0});
    }

    public int checkFileState(java.lang.String a0) {
        return (Integer) session.invoke(handle, "checkFileState", new Object[] {a0});
    }
}
