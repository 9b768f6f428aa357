package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseViewEntry of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseViewEntry extends Proxy {
    public DatabaseViewEntry(Session session, int handle) {
        super(session, handle);
    }

    public boolean isAutoStartUp() {
        return (Boolean) session.invoke(handle, "isAutoStartUp", new Object[] {});
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
    }

    public void setName(java.lang.String a0) {
        session.invoke(handle, "setName", new Object[] {a0});
    }

    public int getType() {
        return (Integer) session.invoke(handle, "getType", new Object[] {});
    }

    public java.lang.String getHost() {
        return (java.lang.String) session.invoke(handle, "getHost", new Object[] {});
    }

    public int getPort() {
        return (Integer) session.invoke(handle, "getPort", new Object[] {});
    }

    public int getState() {
        return (Integer) session.invoke(handle, "getState", new Object[] {});
    }

    public int getPortRange() {
        return (Integer) session.invoke(handle, "getPortRange", new Object[] {});
    }

    public java.lang.String getDbPath() {
        return (java.lang.String) session.invoke(handle, "getDbPath", new Object[] {});
    }

    public java.lang.String getDbFileName() {
        return (java.lang.String) session.invoke(handle, "getDbFileName", new Object[] {});
    }

    public int getEntryPoint() {
        return (Integer) session.invoke(handle, "getEntryPoint", new Object[] {});
    }

    public int getRunningEntryPoint() {
        return (Integer) session.invoke(handle, "getRunningEntryPoint", new Object[] {});
    }

    public char getFileSeparator() {
        return (Character) session.invoke(handle, "getFileSeparator", new Object[] {});
    }

    public boolean isMainView() {
        return (Boolean) session.invoke(handle, "isMainView", new Object[] {});
    }

    public java.lang.String getConnection() {
        return (java.lang.String) session.invoke(handle, "getConnection", new Object[] {});
    }

    public boolean isRunning() {
        return (Boolean) session.invoke(handle, "isRunning", new Object[] {});
    }

    public void setType(int a0) {
        session.invoke(handle, "setType", new Object[] {a0});
    }

    public void setHost(java.lang.String a0) {
        session.invoke(handle, "setHost", new Object[] {a0});
    }

    public void setPort(int a0) {
        session.invoke(handle, "setPort", new Object[] {a0});
    }

    public void setAutoStartUp(boolean a0) {
        session.invoke(handle, "setAutoStartUp", new Object[] {a0});
    }

    public void setEntryPoint(int a0) {
        session.invoke(handle, "setEntryPoint", new Object[] {a0});
    }

    public void setFileName(java.lang.String a0) {
        session.invoke(handle, "setFileName", new Object[] {a0});
    }

    public void setConnection(java.lang.String a0) {
        session.invoke(handle, "setConnection", new Object[] {a0});
    }

    public void setCache(int a0) {
        session.invoke(handle, "setCache", new Object[] {a0});
    }

    public int getCache() {
        return (Integer) session.invoke(handle, "getCache", new Object[] {});
    }

    public int getCacheMin() {
        return (Integer) session.invoke(handle, "getCacheMin", new Object[] {});
    }

    public int getCacheMax() {
        return (Integer) session.invoke(handle, "getCacheMax", new Object[] {});
    }

    public int getCorvisqlmState() {
        return (Integer) session.invoke(handle, "getCorvisqlmState", new Object[] {});
    }

    public int getCompactState() {
        return (Integer) session.invoke(handle, "getCompactState", new Object[] {});
    }

    public java.lang.String getTF() {
        return (java.lang.String) session.invoke(handle, "getTF", new Object[] {});
    }

    public int getMtfs() {
        return (Integer) session.invoke(handle, "getMtfs", new Object[] {});
    }

    public int getMtfr() {
        return (Integer) session.invoke(handle, "getMtfr", new Object[] {});
    }

    public java.lang.String getUpdateFileName() {
        return (java.lang.String) session.invoke(handle, "getUpdateFileName", new Object[] {});
    }

    public boolean isUpdateFileNameEmpty() {
        return (Boolean) session.invoke(handle, "isUpdateFileNameEmpty", new Object[] {});
    }

    public boolean isCorvisqlmRunning() {
        return (Boolean) session.invoke(handle, "isCorvisqlmRunning", new Object[] {});
    }

    public boolean isCompactRunning() {
        return (Boolean) session.invoke(handle, "isCompactRunning", new Object[] {});
    }

    public void setCacheMin(int a0) {
        session.invoke(handle, "setCacheMin", new Object[] {a0});
    }

    public void setCacheMax(int a0) {
        session.invoke(handle, "setCacheMax", new Object[] {a0});
    }

    public void setTF(java.lang.String a0) {
        session.invoke(handle, "setTF", new Object[] {a0});
    }

    public void setMtfs(int a0) {
        session.invoke(handle, "setMtfs", new Object[] {a0});
    }

    public void setMtfr(int a0) {
        session.invoke(handle, "setMtfr", new Object[] {a0});
    }

    public java.lang.String getName() {
        return (java.lang.String) session.invoke(handle, "getName", new Object[] {});
    }
}
