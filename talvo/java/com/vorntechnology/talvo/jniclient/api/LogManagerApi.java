package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** LogManagerApi of the service, reached through the session (written by tools/stubs.py). */
public class LogManagerApi extends Proxy {
    public LogManagerApi(Session session, int handle) {
        super(session, handle);
    }

    public int getLogAmount() {
        return (Integer) session.invoke(handle, "getLogAmount", new Object[] {});
    }

    public com.vorntechnology.talvo.remote.LogEntry getLogEntry(int a0) {
        return (com.vorntechnology.talvo.remote.LogEntry) session.wrap(session.invoke(handle, "getLogEntry", new Object[] {a0}));
    }
}
