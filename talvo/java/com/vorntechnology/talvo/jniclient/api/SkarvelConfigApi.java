package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** SkarvelConfigApi of the service, reached through the session (written by tools/stubs.py). */
public class SkarvelConfigApi extends Proxy {
    public SkarvelConfigApi(Session session, int handle) {
        super(session, handle);
    }

    public com.vorntechnology.talvo.remote.SubclassEntry lockSubclass(int a0) {
        return (com.vorntechnology.talvo.remote.SubclassEntry) session.wrap(session.invoke(handle, "lockSubclass", new Object[] {a0}));
    }

    public void unlockSubclass(com.vorntechnology.talvo.remote.SubclassEntry a0, boolean a1) {
        session.invoke(handle, "unlockSubclass", new Object[] {Proxy.handleOf(a0), a1});
    }

    public void deleteSubclass(int a0) {
        session.invoke(handle, "deleteSubclass", new Object[] {a0});
    }

    public com.vorntechnology.talvo.remote.SubclassEntry getFirstSubclass() {
        return (com.vorntechnology.talvo.remote.SubclassEntry) session.wrap(session.invoke(handle, "getFirstSubclass", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.SubclassEntry getNextSubclass() {
        return (com.vorntechnology.talvo.remote.SubclassEntry) session.wrap(session.invoke(handle, "getNextSubclass", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.NodeEntry lockNode(int a0) {
        return (com.vorntechnology.talvo.remote.NodeEntry) session.wrap(session.invoke(handle, "lockNode", new Object[] {a0}));
    }

    public void unlockNode(com.vorntechnology.talvo.remote.NodeEntry a0, boolean a1) {
        session.invoke(handle, "unlockNode", new Object[] {Proxy.handleOf(a0), a1});
    }

    public void deleteNode(int a0) {
        session.invoke(handle, "deleteNode", new Object[] {a0});
    }

    public com.vorntechnology.talvo.remote.NodeEntry getFirstNode() {
        return (com.vorntechnology.talvo.remote.NodeEntry) session.wrap(session.invoke(handle, "getFirstNode", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.NodeEntry getNextNode() {
        return (com.vorntechnology.talvo.remote.NodeEntry) session.wrap(session.invoke(handle, "getNextNode", new Object[] {}));
    }
}
