package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseEntry of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseEntry extends Proxy {
    public DatabaseEntry(Session session, int handle) {
        super(session, handle);
    }

    public java.lang.String getPath() {
        return (java.lang.String) session.invoke(handle, "getPath", new Object[] {});
    }

    public void setName(java.lang.String a0) {
        session.invoke(handle, "setName", new Object[] {a0});
    }

    public void setPath(java.lang.String a0) {
        session.invoke(handle, "setPath", new Object[] {a0});
    }

    public java.lang.String getFullPathWithoutExt() {
        return (java.lang.String) session.invoke(handle, "getFullPathWithoutExt", new Object[] {});
    }

    public int getPvdbState() {
        return (Integer) session.invoke(handle, "getPvdbState", new Object[] {});
    }

    public double getPrimaryFileSize() {
        return (Double) session.invoke(handle, "getPrimaryFileSize", new Object[] {});
    }

    public void setPvdbState() {
        session.invoke(handle, "setPvdbState", new Object[] {});
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public java.lang.String getHost() {
        return (java.lang.String) session.invoke(handle, "getHost", new Object[] {});
    }

    public int getState() {
        return (Integer) session.invoke(handle, "getState", new Object[] {});
    }

    public java.lang.String getName() {
        return (java.lang.String) session.invoke(handle, "getName", new Object[] {});
    }
}
