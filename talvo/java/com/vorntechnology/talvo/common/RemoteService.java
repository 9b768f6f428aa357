package com.vorntechnology.talvo.common;

import java.rmi.Remote;
import java.rmi.RemoteException;

/** The service as the client and the agents reach it over RMI. */
public interface RemoteService extends Remote {
    /** The name the service is bound under in its registry. */
    String NAME = "TalvoService";

    /** A session for the user (PAM-checked); the password in the form encryptPassword gives. */
    long login(String domain, String user, String encryptedPassword, RemoteListener listener) throws RemoteException;

    void logout(long session) throws RemoteException;

    /** One operation on an object of the session's service (handle 0: the storage and the managers). */
    Object invoke(long session, int handle, String method, Object[] args) throws RemoteException;

    /** An agent the service started reports that it runs. */
    void registerAgent(String user, String token, RemoteAgent agent) throws RemoteException;
}
