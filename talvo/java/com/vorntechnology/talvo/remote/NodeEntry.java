package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** NodeEntry of the service, reached through the session (written by tools/stubs.py). */
public class NodeEntry extends Proxy {
    public NodeEntry(Session session, int handle) {
        super(session, handle);
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public java.lang.String getHost() {
        return (java.lang.String) session.invoke(handle, "getHost", new Object[] {});
    }

    public int getPort() {
        return (Integer) session.invoke(handle, "getPort", new Object[] {});
    }

    public void setPort(int a0) {
        session.invoke(handle, "setPort", new Object[] {a0});
    }

    public java.lang.String getName() {
        return (java.lang.String) session.invoke(handle, "getName", new Object[] {});
    }

    public java.lang.String getDatabasePath() {
        return (java.lang.String) session.invoke(handle, "getDatabasePath", new Object[] {});
    }

    public void setName(java.lang.String a0) {
        session.invoke(handle, "setName", new Object[] {a0});
    }

    public void setHost(java.lang.String a0) {
        session.invoke(handle, "setHost", new Object[] {a0});
    }

    public void setDatabasePath(java.lang.String a0) {
        session.invoke(handle, "setDatabasePath", new Object[] {a0});
    }
}
