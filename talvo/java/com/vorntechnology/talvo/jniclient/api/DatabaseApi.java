package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseApi of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseApi extends Proxy {
    public DatabaseApi(Session session, int handle) {
        super(session, handle);
    }

    public com.vorntechnology.talvo.remote.DatabaseEntry lock() {
        return (com.vorntechnology.talvo.remote.DatabaseEntry) session.wrap(session.invoke(handle, "lock", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DatabaseEntry getEntry() {
        return (com.vorntechnology.talvo.remote.DatabaseEntry) session.wrap(session.invoke(handle, "getEntry", new Object[] {}));
    }

    public void unlock(com.vorntechnology.talvo.remote.DatabaseEntry a0, boolean a1) {
        session.invoke(handle, "unlock", new Object[] {Proxy.handleOf(a0), a1});
    }

    public void deleteDatabase() {
        session.invoke(handle, "deleteDatabase", new Object[] {});
    }

    public com.vorntechnology.talvo.jniclient.api.DatabaseConfigApi getConfig() {
        return (com.vorntechnology.talvo.jniclient.api.DatabaseConfigApi) session.wrap(session.invoke(handle, "getConfig", new Object[] {}));
    }

    public com.vorntechnology.talvo.jniclient.api.DatabasePVDBApi getPVDB() {
        return (com.vorntechnology.talvo.jniclient.api.DatabasePVDBApi) session.wrap(session.invoke(handle, "getPVDB", new Object[] {}));
    }

    public com.vorntechnology.talvo.jniclient.api.DatabaseViewApi getFirstView() {
        return (com.vorntechnology.talvo.jniclient.api.DatabaseViewApi) session.wrap(session.invoke(handle, "getFirstView", new Object[] {}));
    }

    public com.vorntechnology.talvo.jniclient.api.DatabaseViewApi getNextView() {
        return (com.vorntechnology.talvo.jniclient.api.DatabaseViewApi) session.wrap(session.invoke(handle, "getNextView", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DatabaseViewEntry lockNewView() {
        return (com.vorntechnology.talvo.remote.DatabaseViewEntry) session.wrap(session.invoke(handle, "lockNewView", new Object[] {}));
    }

    public void unlockNewView(com.vorntechnology.talvo.remote.DatabaseViewEntry a0, boolean a1) {
        session.invoke(handle, "unlockNewView", new Object[] {Proxy.handleOf(a0), a1});
    }

    public com.vorntechnology.talvo.remote.DatabaseSkarvelEntry lockNewSkarvel() {
        return (com.vorntechnology.talvo.remote.DatabaseSkarvelEntry) session.wrap(session.invoke(handle, "lockNewSkarvel", new Object[] {}));
    }

    public void unlockNewSkarvel(com.vorntechnology.talvo.remote.DatabaseSkarvelEntry a0, boolean a1) {
        session.invoke(handle, "unlockNewSkarvel", new Object[] {Proxy.handleOf(a0), a1});
    }

    public com.vorntechnology.talvo.jniclient.api.DatabaseSkarvelApi getFirstSkarvel() {
        return (com.vorntechnology.talvo.jniclient.api.DatabaseSkarvelApi) session.wrap(session.invoke(handle, "getFirstSkarvel", new Object[] {}));
    }

    public com.vorntechnology.talvo.jniclient.api.DatabaseSkarvelApi getNextSkarvel() {
        return (com.vorntechnology.talvo.jniclient.api.DatabaseSkarvelApi) session.wrap(session.invoke(handle, "getNextSkarvel", new Object[] {}));
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public boolean isLocked() {
        return (Boolean) session.invoke(handle, "isLocked", new Object[] {});
    }
}
