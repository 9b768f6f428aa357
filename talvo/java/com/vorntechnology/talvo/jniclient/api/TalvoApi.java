package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.common.RemoteService;
import com.vorntechnology.talvo.jniclient.ApiException;
import com.vorntechnology.talvo.jniclient.Client;
import com.vorntechnology.talvo.jniclient.Session;
import java.net.InetAddress;
import java.rmi.NotBoundException;
import java.rmi.RemoteException;
import java.rmi.registry.LocateRegistry;

/** The client root: version check, password form, connection, the service's managers. */
public class TalvoApi {
    /** The native client this Java client serves. */
    public static final int CLIENT_VERSION = 4011;

    private Session session;

    public static TalvoApi create() {
        return new TalvoApi();
    }

    public boolean checkVersion(int version) {
        return version == CLIENT_VERSION;
    }

    public String encryptPassword(String password) {
        return Client.crypto().encrypt(password);
    }

    public String decryptPassword(String text) {
        return Client.crypto().decrypt(text);
    }

    public int connect(String domain, String user, String password, String host, int port) {
        if (session != null) {
            disconnect();
        }
        try {
            RemoteService service = (RemoteService) LocateRegistry.getRegistry(host, port).lookup(RemoteService.NAME);
            session = Session.open(service, domain, user, password, InetAddress.getByName(host).isLoopbackAddress());
            Client.log("connected to " + host + ":" + port + " as " + user);
            return session.clientHandle();
        } catch (RemoteException | NotBoundException | java.net.UnknownHostException e) {
            throw new ApiException(ApiException.NOT_CONNECTED, "The service cannot be reached on " + host + ":" + port,
                                   e.getMessage());
        }
    }

    public void disconnect() {
        if (session != null) {
            Session s = session;
            session = null;
            s.close();
        }
    }

    private Session session() {
        if (session == null) {
            throw new ApiException(ApiException.NOT_CONNECTED, "Not connected");
        }
        return session;
    }

    private Object manager(String name) {
        return session().wrap(session().invoke(0, name, new Object[0]));
    }

    public DatabaseStorageApi getDatabaseStorage() {
        return (DatabaseStorageApi) manager("getDatabaseStorage");
    }

    public DirectoryManagerApi getDirectoryManager() {
        return (DirectoryManagerApi) manager("getDirectoryManager");
    }

    public FileApi getFile() {
        return (FileApi) manager("getFile");
    }

    public AccountManagerApi getAccountManager() {
        return (AccountManagerApi) manager("getAccountManager");
    }

    public LogManagerApi getLogManager() {
        return (LogManagerApi) manager("getLogManager");
    }

    /** A connected client disconnects first. */
    public void destroy() {
        disconnect();
    }
}
