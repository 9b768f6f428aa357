package com.vorntechnology.talvo.jniclient;

import com.vorntechnology.talvo.common.Ref;
import com.vorntechnology.talvo.common.RemoteListener;
import com.vorntechnology.talvo.common.RemoteService;
import com.vorntechnology.talvo.jniclient.api.AccountManagerApi;
import com.vorntechnology.talvo.jniclient.api.DatabaseApi;
import com.vorntechnology.talvo.jniclient.api.DatabaseConfigApi;
import com.vorntechnology.talvo.jniclient.api.DatabaseListenerApi;
import com.vorntechnology.talvo.jniclient.api.DatabasePVDBApi;
import com.vorntechnology.talvo.jniclient.api.DatabaseSkarvelApi;
import com.vorntechnology.talvo.jniclient.api.DatabaseStorageApi;
import com.vorntechnology.talvo.jniclient.api.DatabaseViewApi;
import com.vorntechnology.talvo.jniclient.api.DirectoryManagerApi;
import com.vorntechnology.talvo.jniclient.api.FileApi;
import com.vorntechnology.talvo.jniclient.api.LogManagerApi;
import com.vorntechnology.talvo.jniclient.api.SkarvelConfigApi;
import com.vorntechnology.talvo.remote.AccountEntry;
import com.vorntechnology.talvo.remote.DatabaseConfigEntry;
import com.vorntechnology.talvo.remote.DatabaseDriveEntry;
import com.vorntechnology.talvo.remote.DatabaseEntry;
import com.vorntechnology.talvo.remote.DatabaseSkarvelEntry;
import com.vorntechnology.talvo.remote.DatabaseViewEntry;
import com.vorntechnology.talvo.remote.DirectoryEntry;
import com.vorntechnology.talvo.remote.FileEntry;
import com.vorntechnology.talvo.remote.LogEntry;
import com.vorntechnology.talvo.remote.NodeEntry;
import com.vorntechnology.talvo.remote.ServerLogEvent;
import com.vorntechnology.talvo.remote.ServerModifyEvent;
import com.vorntechnology.talvo.remote.ServerNotifyEvent;
import com.vorntechnology.talvo.remote.SubclassEntry;
import java.rmi.RemoteException;
import java.rmi.server.UnicastRemoteObject;

/**
 * One connection of the client to a service. The console's handler address stays here: events from the
 * service reach it through the natives of DatabaseListenerApi, and the address is never sent.
 */
public final class Session {
    private final RemoteService service;
    private final long id;
    private final int clientHandle;
    private final Listener listener;
    private volatile long handler;

    private Session(RemoteService service, long id, Listener listener) {
        this.service = service;
        this.id = id;
        this.clientHandle = (int) (id ^ (id >>> 32)) & 0x7fffffff;
        this.listener = listener;
    }

    /** Logs in; the listener is exported on the loopback when the service is there. */
    public static Session open(RemoteService service, String domain, String user, String password, boolean loopback)
            throws RemoteException {
        Listener l = new Listener();
        if (loopback) {
            UnicastRemoteObject.exportObject(l, 0, null, new com.vorntechnology.talvo.common.Loopback("127.0.0.1"));
        } else {
            UnicastRemoteObject.exportObject(l, 0);
        }
        try {
            Session s = new Session(service, service.login(domain, user, password, l), l);
            l.session = s;
            return s;
        } catch (RemoteException | RuntimeException e) {
            UnicastRemoteObject.unexportObject(l, true);
            throw e;
        }
    }

    public int clientHandle() {
        return clientHandle;
    }

    public void setHandler(long address) {
        handler = address;
    }

    public long handler() {
        return handler;
    }

    public void close() {
        try {
            service.logout(id);
        } catch (RemoteException e) {
            Client.log("logout: " + e.getMessage());
        } finally {
            try {
                UnicastRemoteObject.unexportObject(listener, true);
            } catch (RemoteException e) {
                Client.log("unexport: " + e.getMessage());
            }
        }
    }

    public Object invoke(int handle, String method, Object[] args) {
        try {
            return service.invoke(id, handle, method, args);
        } catch (RemoteException e) {
            throw new ApiException(ApiException.NOT_CONNECTED, "The service cannot be reached", e.getMessage());
        }
    }

    /** The client object of a service object. */
    public Object wrap(Object answer) {
        if (!(answer instanceof Ref)) {
            return null;
        }
        Ref r = (Ref) answer;
        String simple = r.type.substring(r.type.lastIndexOf('/') + 1);
        switch (simple) {
            case "DatabaseStorageApi": return new DatabaseStorageApi(this, r.handle);
            case "DatabaseApi": return new DatabaseApi(this, r.handle);
            case "DatabaseConfigApi": return new DatabaseConfigApi(this, r.handle);
            case "DatabaseViewApi": return new DatabaseViewApi(this, r.handle);
            case "DatabaseSkarvelApi": return new DatabaseSkarvelApi(this, r.handle);
            case "DatabasePVDBApi": return new DatabasePVDBApi(this, r.handle);
            case "SkarvelConfigApi": return new SkarvelConfigApi(this, r.handle);
            case "AccountManagerApi": return new AccountManagerApi(this, r.handle);
            case "FileApi": return new FileApi(this, r.handle);
            case "DirectoryManagerApi": return new DirectoryManagerApi(this, r.handle);
            case "LogManagerApi": return new LogManagerApi(this, r.handle);
            case "DatabaseEntry": return new DatabaseEntry(this, r.handle);
            case "DatabaseConfigEntry": return new DatabaseConfigEntry(this, r.handle);
            case "DatabaseDriveEntry": return new DatabaseDriveEntry(this, r.handle);
            case "DatabaseViewEntry": return new DatabaseViewEntry(this, r.handle);
            case "DatabaseSkarvelEntry": return new DatabaseSkarvelEntry(this, r.handle);
            case "NodeEntry": return new NodeEntry(this, r.handle);
            case "SubclassEntry": return new SubclassEntry(this, r.handle);
            case "AccountEntry": return new AccountEntry(this, r.handle);
            case "FileEntry": return new FileEntry(this, r.handle);
            case "DirectoryEntry": return new DirectoryEntry(this, r.handle);
            case "LogEntry": return new LogEntry(this, r.handle);
            default: throw new ApiException(ApiException.FAILED, "Unknown object of the service", r.type);
        }
    }

    /** The service's events, handed to the console's handler on this RMI thread. */
    static final class Listener implements RemoteListener {
        volatile Session session;

        @Override
        public void event(int kind, int handle, int clientHandle, int childHandle, int code, String text) {
            Session s = session;
            long address = s == null ? 0 : s.handler;
            if (address == 0) {
                return;
            }
            try {
                switch (kind) {
                    case LOG: DatabaseListenerApi.performedLogEvent(address, new ServerLogEvent(handle, clientHandle, text)); break;
                    case NOTIFY: DatabaseListenerApi.performedNotifyEvent(address, new ServerNotifyEvent(handle, clientHandle, code)); break;
                    case MODIFY:
                        DatabaseListenerApi.performedModifyEvent(address,
                                new ServerModifyEvent(handle, clientHandle, childHandle, code));
                        break;
                    case PVDB_LOG:
                        DatabaseListenerApi.performedPVDBLogEvent(address, new ServerLogEvent(handle, clientHandle, text));
                        break;
                    default:
                        DatabaseListenerApi.performedPVDBNotifyEvent(address,
                                new ServerNotifyEvent(handle, clientHandle, code));
                        break;
                }
            } catch (UnsatisfiedLinkError e) {
                Client.log("events: the native client is not loaded");
            }
        }
    }
}
