package com.vorntechnology.talvo.remoteserver;

import com.vorntechnology.talvo.common.Loopback;
import com.vorntechnology.talvo.common.RemoteService;
import java.rmi.NoSuchObjectException;
import java.rmi.registry.LocateRegistry;
import java.rmi.registry.Registry;
import java.rmi.server.UnicastRemoteObject;

/**
 * The entry class talvoserver runs: main starts the RMI registry on talvo.port and exports the service,
 * both on talvo.bind (the loopback unless the setting names another address); checkMain throws when that
 * failed; getInstance().shutdown() stops the running engines and the agents and unexports everything.
 */
public final class ServerApiImpl {
    private static final ServerApiImpl INSTANCE = new ServerApiImpl();
    private volatile Service service;
    private volatile Registry registry;
    private volatile Exception failure;

    private ServerApiImpl() {}

    public static ServerApiImpl getInstance() {
        return INSTANCE;
    }

    public static void main(String[] args) {
        INSTANCE.start();
    }

    public static void checkMain() throws Exception {
        if (INSTANCE.failure != null) {
            throw new IllegalStateException("The remote administration service did not start: "
                                            + INSTANCE.failure.getMessage(), INSTANCE.failure);
        }
        if (INSTANCE.service == null) {
            throw new IllegalStateException("The remote administration service did not start");
        }
    }

    private synchronized void start() {
        try {
            Settings settings = new Settings();
            Service s = new Service(settings);
            Loopback sockets = new Loopback(settings.bind);
            registry = LocateRegistry.createRegistry(settings.port, null, sockets);
            RemoteService stub = (RemoteService) UnicastRemoteObject.exportObject(s, 0, null, sockets);
            registry.rebind(RemoteService.NAME, stub);
            service = s;
            s.log.add(SystemLog.MESSAGE, SystemLog.STARTED, "",
                      "Service started on " + settings.bind + ":" + settings.port + " for " + settings.home);
        } catch (Exception e) {
            failure = e;
            System.err.println("talvoserver: " + e);
        }
    }

    public synchronized void shutdown() {
        Service s = service;
        if (s == null) {
            return;
        }
        service = null;
        s.log.add(SystemLog.MESSAGE, SystemLog.STOPPED, "", "Service stopping");
        s.shutdown();
        try {
            UnicastRemoteObject.unexportObject(s, true);
            UnicastRemoteObject.unexportObject(registry, true);
        } catch (NoSuchObjectException e) {
            // already gone
        }
    }
}
