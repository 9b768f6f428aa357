package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseConfigApi of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseConfigApi extends Proxy {
    public DatabaseConfigApi(Session session, int handle) {
        super(session, handle);
    }

    public com.vorntechnology.talvo.remote.DatabaseConfigEntry lock() {
        return (com.vorntechnology.talvo.remote.DatabaseConfigEntry) session.wrap(session.invoke(handle, "lock", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DatabaseConfigEntry getEntry() {
        return (com.vorntechnology.talvo.remote.DatabaseConfigEntry) session.wrap(session.invoke(handle, "getEntry", new Object[] {}));
    }

    public void unlock(com.vorntechnology.talvo.remote.DatabaseConfigEntry a0, boolean a1) {
        session.invoke(handle, "unlock", new Object[] {Proxy.handleOf(a0), a1});
    }

    public com.vorntechnology.talvo.remote.DatabaseDriveEntry getFirstDrive() {
        return (com.vorntechnology.talvo.remote.DatabaseDriveEntry) session.wrap(session.invoke(handle, "getFirstDrive", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DatabaseDriveEntry getNextDrive() {
        return (com.vorntechnology.talvo.remote.DatabaseDriveEntry) session.wrap(session.invoke(handle, "getNextDrive", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DatabaseDriveEntry lockNewDrive() {
        return (com.vorntechnology.talvo.remote.DatabaseDriveEntry) session.wrap(session.invoke(handle, "lockNewDrive", new Object[] {}));
    }

    public void unlockNewDrive(com.vorntechnology.talvo.remote.DatabaseDriveEntry a0, boolean a1) {
        session.invoke(handle, "unlockNewDrive", new Object[] {Proxy.handleOf(a0), a1});
    }

    public com.vorntechnology.talvo.remote.DatabaseDriveEntry lockDrive(int a0) {
        return (com.vorntechnology.talvo.remote.DatabaseDriveEntry) session.wrap(session.invoke(handle, "lockDrive", new Object[] {a0}));
    }

    public void unlockDrive(com.vorntechnology.talvo.remote.DatabaseDriveEntry a0, boolean a1) {
        session.invoke(handle, "unlockDrive", new Object[] {Proxy.handleOf(a0), a1});
    }

    public boolean isDriveLocked(int a0) {
        return (Boolean) session.invoke(handle, "isDriveLocked", new Object[] {a0});
    }

    public void deleteDrive(int a0) {
        session.invoke(handle, "deleteDrive", new Object[] {a0});
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public boolean isLocked() {
        return (Boolean) session.invoke(handle, "isLocked", new Object[] {});
    }
}
