package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseSkarvelApi of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseSkarvelApi extends Proxy {
    public DatabaseSkarvelApi(Session session, int handle) {
        super(session, handle);
    }

    public void shutdown(java.lang.String a0, java.lang.String a1) {
        session.invoke(handle, "shutdown", new Object[] {a0, a1});
    }

    public com.vorntechnology.talvo.remote.DatabaseSkarvelEntry lock() {
        return (com.vorntechnology.talvo.remote.DatabaseSkarvelEntry) session.wrap(session.invoke(handle, "lock", new Object[] {}));
    }

    public void refresh(java.lang.String a0, java.lang.String a1) {
        session.invoke(handle, "refresh", new Object[] {a0, a1});
    }

    public com.vorntechnology.talvo.remote.DatabaseSkarvelEntry getEntry() {
        return (com.vorntechnology.talvo.remote.DatabaseSkarvelEntry) session.wrap(session.invoke(handle, "getEntry", new Object[] {}));
    }

    public void unlock(com.vorntechnology.talvo.remote.DatabaseSkarvelEntry a0, boolean a1) {
        session.invoke(handle, "unlock", new Object[] {Proxy.handleOf(a0), a1});
    }

    public void deleteSkarvel() {
        session.invoke(handle, "deleteSkarvel", new Object[] {});
    }

    public void rollLog(java.lang.String a0, java.lang.String a1) {
        session.invoke(handle, "rollLog", new Object[] {a0, a1});
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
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
}
