package com.vorntechnology.talvo.remote;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** FileEntry of the service, reached through the session (written by tools/stubs.py). */
public class FileEntry extends Proxy {
    public FileEntry(Session session, int handle) {
        super(session, handle);
    }

    public java.lang.String getAbsolutePath() {
        return (java.lang.String) session.invoke(handle, "getAbsolutePath", new Object[] {});
    }

    public long getSize() {
        return (Long) session.invoke(handle, "getSize", new Object[] {});
    }

    public long getLastModificationTime() {
        return (Long) session.invoke(handle, "getLastModificationTime", new Object[] {});
    }
}
