package com.vorntechnology.talvo.common;

import java.io.Serializable;

/** An object of the service as the client holds it: the Java class it stands for and its handle. */
public final class Ref implements Serializable {
    private static final long serialVersionUID = 1L;
    public final String type;
    public final int handle;

    public Ref(String type, int handle) {
        this.type = type;
        this.handle = handle;
    }
}
