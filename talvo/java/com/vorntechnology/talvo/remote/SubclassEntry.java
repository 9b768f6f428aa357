package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** SubclassEntry of the service, reached through the session (written by tools/stubs.py). */
public class SubclassEntry extends Proxy {
    public SubclassEntry(Session session, int handle) {
        super(session, handle);
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public void setCache(int a0) {
        session.invoke(handle, "setCache", new Object[] {a0});
    }

    public int getCache() {
        return (Integer) session.invoke(handle, "getCache", new Object[] {});
    }

    public java.lang.String getClassName() {
        return (java.lang.String) session.invoke(handle, "getClassName", new Object[] {});
    }

    public java.lang.String getNodeName() {
        return (java.lang.String) session.invoke(handle, "getNodeName", new Object[] {});
    }

    public java.lang.String getDeltaPath() {
        return (java.lang.String) session.invoke(handle, "getDeltaPath", new Object[] {});
    }

    public int getNumberOfEngines() {
        return (Integer) session.invoke(handle, "getNumberOfEngines", new Object[] {});
    }

    public int getMaxDeltaFileSize() {
        return (Integer) session.invoke(handle, "getMaxDeltaFileSize", new Object[] {});
    }

    public int getMaxDeltaFileRatio() {
        return (Integer) session.invoke(handle, "getMaxDeltaFileRatio", new Object[] {});
    }

    public int getRescheduleTimeout() {
        return (Integer) session.invoke(handle, "getRescheduleTimeout", new Object[] {});
    }

    public void setClassName(java.lang.String a0) {
        session.invoke(handle, "setClassName", new Object[] {a0});
    }

    public void setNodeName(java.lang.String a0) {
        session.invoke(handle, "setNodeName", new Object[] {a0});
    }

    public void setDeltaPath(java.lang.String a0) {
        session.invoke(handle, "setDeltaPath", new Object[] {a0});
    }

    public void setNumberOfEngines(int a0) {
        session.invoke(handle, "setNumberOfEngines", new Object[] {a0});
    }

    public void setMaxDeltaFileSize(int a0) {
        session.invoke(handle, "setMaxDeltaFileSize", new Object[] {a0});
    }

    public void setMaxDeltaFileRatio(int a0) {
        session.invoke(handle, "setMaxDeltaFileRatio", new Object[] {a0});
    }

    public void setRescheduleTimeout(int a0) {
        session.invoke(handle, "setRescheduleTimeout", new Object[] {a0});
    }
}
