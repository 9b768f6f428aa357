package com.vorntechnology.talvo.common;

import java.rmi.Remote;
import java.rmi.RemoteException;

/** A client's receiver of the service's events. */
public interface RemoteListener extends Remote {
    int LOG = 0;
    int NOTIFY = 1;
    int MODIFY = 2;
    int PVDB_LOG = 3;
    int PVDB_NOTIFY = 4;

    /** kind: one of the constants; code: the notify type or the modify action; text: the log line. */
    void event(int kind, int handle, int clientHandle, int childHandle, int code, String text) throws RemoteException;
}
