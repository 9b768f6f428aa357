package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabaseSkarvelEntry of the service, reached through the session (written by tools/stubs.py). */
public class DatabaseSkarvelEntry extends Proxy {
    public DatabaseSkarvelEntry(Session session, int handle) {
        super(session, handle);
    }

    public void setName(java.lang.String a0) {
        session.invoke(handle, "setName", new Object[] {a0});
    }

    public boolean isAutoStartUp() {
        return (Boolean) session.invoke(handle, "isAutoStartUp", new Object[] {});
    }

    public boolean getRestartOnCrash() {
        return (Boolean) session.invoke(handle, "getRestartOnCrash", new Object[] {});
    }

    public int getRestartAttemptsOnCrash() {
        return (Integer) session.invoke(handle, "getRestartAttemptsOnCrash", new Object[] {});
    }

    public int getExecMode() {
        return (Integer) session.invoke(handle, "getExecMode", new Object[] {});
    }

    public java.lang.String getExecClass() {
        return (java.lang.String) session.invoke(handle, "getExecClass", new Object[] {});
    }

    public void setRestartOnCrash(boolean a0) {
        session.invoke(handle, "setRestartOnCrash", new Object[] {a0});
    }

    public void setRestartAttemptsOnCrash(int a0) {
        session.invoke(handle, "setRestartAttemptsOnCrash", new Object[] {a0});
    }

    public void setConnection(java.lang.String a0) {
        session.invoke(handle, "setConnection", new Object[] {a0});
    }

    public void setExecMode(int a0) {
        session.invoke(handle, "setExecMode", new Object[] {a0});
    }

    public int getHandle() {
        return (Integer) session.invoke(handle, "getHandle", new Object[] {});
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

    public void setPort(int a0) {
        session.invoke(handle, "setPort", new Object[] {a0});
    }

    public void setAutoStartUp(boolean a0) {
        session.invoke(handle, "setAutoStartUp", new Object[] {a0});
    }

    public void setEntryPoint(int a0) {
        session.invoke(handle, "setEntryPoint", new Object[] {a0});
    }

    public java.lang.String getName() {
        return (java.lang.String) session.invoke(handle, "getName", new Object[] {});
    }
}
