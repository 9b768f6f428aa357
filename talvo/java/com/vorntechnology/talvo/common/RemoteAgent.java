package com.vorntechnology.talvo.common;

import java.rmi.Remote;
import java.rmi.RemoteException;

/** A user's agent, as the service reaches it. */
public interface RemoteAgent extends Remote {
    /** Ends the agent's process. */
    void stop() throws RemoteException;
}
