package com.vorntechnology.talvo.jniclient;

/** A client object that stands for an object of the service: the session and the object's handle. */
public abstract class Proxy {
    protected final Session session;
    protected final int handle;

    protected Proxy(Session session, int handle) {
        this.session = session;
        this.handle = handle;
    }

    /** The handle an argument stands for, 0 for none. */
    public static Integer handleOf(Object o) {
        return o instanceof Proxy ? ((Proxy) o).handle : 0;
    }
}
