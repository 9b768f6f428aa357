package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseViewApi of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseViewApi extends Proxy {
    public DatabaseViewApi(Session session, int handle) {
        super(session, handle);
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public void shutdown(java.lang.String a0, java.lang.String a1, boolean a2) {
        session.invoke(handle, "shutdown", new Object[] {a0, a1, a2});
    }

    public com.vorntechnology.talvo.remote.DatabaseViewEntry lock() {
        return (com.vorntechnology.talvo.remote.DatabaseViewEntry) session.wrap(session.invoke(handle, "lock", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DatabaseViewEntry getEntry() {
        return (com.vorntechnology.talvo.remote.DatabaseViewEntry) session.wrap(session.invoke(handle, "getEntry", new Object[] {}));
    }

    public void keepChange(java.lang.String a0, java.lang.String a1, int a2, boolean a3) {
        session.invoke(handle, "keepChange", new Object[] {a0, a1, a2, a3});
    }

    public void unlock(com.vorntechnology.talvo.remote.DatabaseViewEntry a0, boolean a1) {
        session.invoke(handle, "unlock", new Object[] {Proxy.handleOf(a0), a1});
    }

    public boolean isLocked() {
        return (Boolean) session.invoke(handle, "isLocked", new Object[] {});
    }

    public void startup() {
        session.invoke(handle, "startup", new Object[] {});
    }

    public void kill() {
        session.invoke(handle, "kill", new Object[] {});
    }

    public void deleteView() {
        session.invoke(handle, "deleteView", new Object[] {});
    }

    public void applyChange(int a0) {
        session.invoke(handle, "applyChange", new Object[] {a0});
    }

    public void applyChange1(int a0, java.lang.String a1) {
        session.invoke(handle, "applyChange1", new Object[] {a0, a1});
    }

    public void compact() {
        session.invoke(handle, "compact", new Object[] {});
    }
}
