package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DirectoryEntry of the service, reached through the session (written by tools/stubs.py). */
public class DirectoryEntry extends Proxy {
    public DirectoryEntry(Session session, int handle) {
        super(session, handle);
    }

    public boolean isDirectory() {
        return (Boolean) session.invoke(handle, "isDirectory", new Object[] {});
    }

    public java.lang.String getLastModified() {
        return (java.lang.String) session.invoke(handle, "getLastModified", new Object[] {});
    }

    public double getSize() {
        return (Double) session.invoke(handle, "getSize", new Object[] {});
    }

    public java.lang.String getEntryName() {
        return (java.lang.String) session.invoke(handle, "getEntryName", new Object[] {});
    }

    public java.lang.String getFullPath() {
        return (java.lang.String) session.invoke(handle, "getFullPath", new Object[] {});
    }

    public boolean isReadable() {
        return (Boolean) session.invoke(handle, "isReadable", new Object[] {});
    }

    public boolean isWriteale() {
        return (Boolean) session.invoke(handle, "isWriteale", new Object[] {});
    }
}
