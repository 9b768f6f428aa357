package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** LogEntry of the service, reached through the session (written by tools/stubs.py). */
public class LogEntry extends Proxy {
    public LogEntry(Session session, int handle) {
        super(session, handle);
    }

    public int getType() {
        return (Integer) session.invoke(handle, "getType", new Object[] {});
    }

    public java.lang.String getMessage() {
        return (java.lang.String) session.invoke(handle, "getMessage", new Object[] {});
    }

    public java.lang.String getDate() {
        return (java.lang.String) session.invoke(handle, "getDate", new Object[] {});
    }

    public java.lang.String getTime() {
        return (java.lang.String) session.invoke(handle, "getTime", new Object[] {});
    }

    public int getNumber() {
        return (Integer) session.invoke(handle, "getNumber", new Object[] {});
    }

    public java.lang.String getUserName() {
        return (java.lang.String) session.invoke(handle, "getUserName", new Object[] {});
    }
}
