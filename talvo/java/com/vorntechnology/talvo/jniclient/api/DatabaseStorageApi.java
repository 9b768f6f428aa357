package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseStorageApi of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseStorageApi extends Proxy {
    public DatabaseStorageApi(Session session, int handle) {
        super(session, handle);
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public com.vorntechnology.talvo.jniclient.api.DatabaseApi getFirstDatabase() {
        return (com.vorntechnology.talvo.jniclient.api.DatabaseApi) session.wrap(session.invoke(handle, "getFirstDatabase", new Object[] {}));
    }

    public com.vorntechnology.talvo.jniclient.api.DatabaseApi getNextDatabase() {
        return (com.vorntechnology.talvo.jniclient.api.DatabaseApi) session.wrap(session.invoke(handle, "getNextDatabase", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DatabaseEntry lockNewDatabase() {
        return (com.vorntechnology.talvo.remote.DatabaseEntry) session.wrap(session.invoke(handle, "lockNewDatabase", new Object[] {}));
    }

    public void unlockNewDatabase(com.vorntechnology.talvo.remote.DatabaseEntry a0, boolean a1, boolean a2) {
        session.invoke(handle, "unlockNewDatabase", new Object[] {Proxy.handleOf(a0), a1, a2});
    }

    public boolean isUniqueDbName(java.lang.String a0) {
        return (Boolean) session.invoke(handle, "isUniqueDbName", new Object[] {a0});
    }

    public boolean isUniquePort(int a0) {
        return (Boolean) session.invoke(handle, "isUniquePort", new Object[] {a0});
    }

    public int generateNextPort() {
        return (Integer) session.invoke(handle, "generateNextPort", new Object[] {});
    }

    public boolean isListenerAttached() {
        return session.handler() != 0;
    }

    public void addListener(long a0) {
        session.setHandler(a0);
    }

    public void removeListener() {
        session.setHandler(0);
    }

    public com.vorntechnology.talvo.jniclient.api.SkarvelConfigApi getSkarvelConfig() {
        return (com.vorntechnology.talvo.jniclient.api.SkarvelConfigApi) session.wrap(session.invoke(handle, "getSkarvelConfig", new Object[] {}));
    }
}
