package com.vorntechnology.talvo.common;

import java.io.IOException;
import java.io.Serializable;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.rmi.server.RMIServerSocketFactory;

/** RMI server sockets bound to one address: the loopback unless a setting names another. */
public final class Loopback implements RMIServerSocketFactory, Serializable {
    private static final long serialVersionUID = 1L;
    private final String address;

    public Loopback(String address) {
        this.address = address;
    }

    @Override
    public ServerSocket createServerSocket(int port) throws IOException {
        return new ServerSocket(port, 50, InetAddress.getByName(address));
    }

    @Override
    public boolean equals(Object o) {
        return o instanceof Loopback && ((Loopback) o).address.equals(address);
    }

    @Override
    public int hashCode() {
        return address.hashCode();
    }
}
