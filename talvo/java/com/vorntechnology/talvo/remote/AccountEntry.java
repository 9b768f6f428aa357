package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** AccountEntry of the service, reached through the session (written by tools/stubs.py). */
public class AccountEntry extends Proxy {
    public AccountEntry(Session session, int handle) {
        super(session, handle);
    }

    public void setName(java.lang.String a0) {
        session.invoke(handle, "setName", new Object[] {a0});
    }

    public boolean isExist() {
        return (Boolean) session.invoke(handle, "isExist", new Object[] {});
    }

    public java.lang.String getDomainName() {
        return (java.lang.String) session.invoke(handle, "getDomainName", new Object[] {});
    }

    public java.lang.String getPassword() {
        return (java.lang.String) session.invoke(handle, "getPassword", new Object[] {});
    }

    public void setDomainName(java.lang.String a0) {
        session.invoke(handle, "setDomainName", new Object[] {a0});
    }

    public void setPassword(java.lang.String a0) {
        session.invoke(handle, "setPassword", new Object[] {a0});
    }

    public java.lang.String getName() {
        return (java.lang.String) session.invoke(handle, "getName", new Object[] {});
    }
}
