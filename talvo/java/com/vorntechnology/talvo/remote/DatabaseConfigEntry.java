package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseConfigEntry of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseConfigEntry extends Proxy {
    public DatabaseConfigEntry(Session session, int handle) {
        super(session, handle);
    }

    public boolean isCompatible() {
        return (Boolean) session.invoke(handle, "isCompatible", new Object[] {});
    }

    public java.lang.String getTempDrivePath() {
        return (java.lang.String) session.invoke(handle, "getTempDrivePath", new Object[] {});
    }

    public double getTempDriveSize() {
        return (Double) session.invoke(handle, "getTempDriveSize", new Object[] {});
    }

    public int getRecordSize() {
        return (Integer) session.invoke(handle, "getRecordSize", new Object[] {});
    }

    public int getMaxFileSizeMB() {
        return (Integer) session.invoke(handle, "getMaxFileSizeMB", new Object[] {});
    }

    public java.lang.String getTimeStamp() {
        return (java.lang.String) session.invoke(handle, "getTimeStamp", new Object[] {});
    }

    public void setTempDrivePath(java.lang.String a0) {
        session.invoke(handle, "setTempDrivePath", new Object[] {a0});
    }

    public void setTempDriveSize(double a0) {
        session.invoke(handle, "setTempDriveSize", new Object[] {a0});
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public int getState() {
        return (Integer) session.invoke(handle, "getState", new Object[] {});
    }
}
