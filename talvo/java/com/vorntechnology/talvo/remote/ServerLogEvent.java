package com.vorntechnology.talvo.remote;

/** A log line of the service (or of a PVDB document). */
public class ServerLogEvent {
    private final int handle;
    private final int clientHandle;
    private final String log;

    public ServerLogEvent(int handle, int clientHandle, String log) {
        this.handle = handle;
        this.clientHandle = clientHandle;
        this.log = log;
    }

    public int getHandle() {
        return handle;
    }

    public int getClientHandle() {
        return clientHandle;
    }

    public String getLog() {
        return log;
    }
}
