package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DatabasePVDBApi of the service, reached through the session (written by tools/stubs.py). */
public class DatabasePVDBApi extends Proxy {
    public DatabasePVDBApi(Session session, int handle) {
        super(session, handle);
    }

    public void startup(java.lang.String a0) {
        session.invoke(handle, "startup", new Object[] {a0});
    }

    public java.lang.String getData() {
        return (java.lang.String) session.invoke(handle, "getData", new Object[] {});
    }

    public void setData(java.lang.String a0, int a1) {
        session.invoke(handle, "setData", new Object[] {a0, a1});
    }
}
