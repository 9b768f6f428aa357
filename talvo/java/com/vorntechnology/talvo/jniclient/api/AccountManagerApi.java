package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** AccountManagerApi of the service, reached through the session (written by tools/stubs.py). */
public class AccountManagerApi extends Proxy {
    public AccountManagerApi(Session session, int handle) {
        super(session, handle);
    }

    public com.vorntechnology.talvo.remote.AccountEntry getAccount(int a0) {
        return (com.vorntechnology.talvo.remote.AccountEntry) session.wrap(session.invoke(handle, "getAccount", new Object[] {a0}));
    }

    public com.vorntechnology.talvo.remote.AccountEntry lockAccount(int a0) {
        return (com.vorntechnology.talvo.remote.AccountEntry) session.wrap(session.invoke(handle, "lockAccount", new Object[] {a0}));
    }

    public void unlockAccount(int a0, com.vorntechnology.talvo.remote.AccountEntry a1, boolean a2) {
        session.invoke(handle, "unlockAccount", new Object[] {a0, Proxy.handleOf(a1), a2});
    }

    public boolean isLockedAccount(int a0) {
        return (Boolean) session.invoke(handle, "isLockedAccount", new Object[] {a0});
    }

    public boolean isExistAccount(int a0) {
        return (Boolean) session.invoke(handle, "isExistAccount", new Object[] {a0});
    }
}
