package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.jniclient.Proxy;
import com.vorntechnology.talvo.jniclient.Session;

/** DirectoryManagerApi of the service, reached through the session (written by tools/stubs.py). */
public class DirectoryManagerApi extends Proxy {
    public DirectoryManagerApi(Session session, int handle) {
        super(session, handle);
    }

    public java.lang.String getCurrentPath() {
        return (java.lang.String) session.invoke(handle, "getCurrentPath", new Object[] {});
    }

    public void setCurrentPath(java.lang.String a0) {
        session.invoke(handle, "setCurrentPath", new Object[] {a0});
    }

    public java.lang.String[] getCurrentPathParsed() {
        return (java.lang.String[]) session.invoke(handle, "getCurrentPathParsed", new Object[] {});
    }

    public java.lang.String[] getRootDrives() {
        return (java.lang.String[]) session.invoke(handle, "getRootDrives", new Object[] {});
    }

    public java.lang.String[] getFilterNames() {
        return (java.lang.String[]) session.invoke(handle, "getFilterNames", new Object[] {});
    }

    public java.lang.String getCurrentFilterName() {
        return (java.lang.String) session.invoke(handle, "getCurrentFilterName", new Object[] {});
    }

    public void setCurrentFilterName(java.lang.String a0) {
        session.invoke(handle, "setCurrentFilterName", new Object[] {a0});
    }

    public com.vorntechnology.talvo.remote.DirectoryEntry getFirstDirectoryEntry() {
        return (com.vorntechnology.talvo.remote.DirectoryEntry) session.wrap(session.invoke(handle, "getFirstDirectoryEntry", new Object[] {}));
    }

    public com.vorntechnology.talvo.remote.DirectoryEntry getNextDirectoryEntry() {
        return (com.vorntechnology.talvo.remote.DirectoryEntry) session.wrap(session.invoke(handle, "getNextDirectoryEntry", new Object[] {}));
    }

    public int getSeparatorCharacter() {
        return (Integer) session.invoke(handle, "getSeparatorCharacter", new Object[] {});
    }

    public void createFolder(java.lang.String a0) {
        session.invoke(handle, "createFolder", new Object[] {a0});
    }

    public void deleteEntry(java.lang.String a0) {
        session.invoke(handle, "deleteEntry", new Object[] {a0});
    }

    public void addFilter(java.lang.String a0, java.lang.String a1) {
        session.invoke(handle, "addFilter", new Object[] {a0, a1});
    }

    public void removeFilter(java.lang.String a0) {
        session.invoke(handle, "removeFilter", new Object[] {a0});
    }

    public boolean isDirectoryExist(java.lang.String a0) {
        return (Boolean) session.invoke(handle, "isDirectoryExist", new Object[] {a0});
    }

    public boolean isFileExist(java.lang.String a0) {
        return (Boolean) session.invoke(handle, "isFileExist", new Object[] {a0});
    }

    public boolean isSamePath(java.lang.String a0, java.lang.String a1) {
        return (Boolean) session.invoke(handle, "isSamePath", new Object[] {a0, a1});
    }
}
