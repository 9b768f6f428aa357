package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseDriveEntry of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseDriveEntry extends Proxy {
    public DatabaseDriveEntry(Session session, int handle) {
        super(session, handle);
    }

    public java.lang.String getPath() {
        return (java.lang.String) session.invoke(handle, "getPath", new Object[] {});
    }

    public void setPath(java.lang.String a0) {
        session.invoke(handle, "setPath", new Object[] {a0});
    }

    public void setMaxSize(double a0) {
        session.invoke(handle, "setMaxSize", new Object[] {a0});
    }

    public int getDriveIndex() {
        return (Integer) session.invoke(handle, "getDriveIndex", new Object[] {});
    }

    public int getNumberOfFiles() {
        return (Integer) session.invoke(handle, "getNumberOfFiles", new Object[] {});
    }

    public double getFilesSize() {
        return (Double) session.invoke(handle, "getFilesSize", new Object[] {});
    }

    public double getMaxSize() {
        return (Double) session.invoke(handle, "getMaxSize", new Object[] {});
    }
}
