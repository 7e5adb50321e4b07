<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::BurnDlgUlvo</name>
    <message>
        <source>Type:  </source>
        <translation>类型：  </translation>
    </message>
    <message>
        <source>Vid: 0x</source>
        <translation>Vid：0x</translation>
    </message>
    <message>
        <source>Pid: 0x</source>
        <translation>Pid：0x</translation>
    </message>
    <message>
        <source>COM:   </source>
        <translation>串口：   </translation>
    </message>
    <message>
        <source>IP addr:</source>
        <translation>IP 地址：</translation>
    </message>
    <message>
        <source>IP config</source>
        <translation>IP 配置</translation>
    </message>
    <message>
        <source>Erase config</source>
        <translation>擦除配置</translation>
    </message>
    <message>
        <source>Empty flash</source>
        <translation>清空 Flash</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Serial</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>%1 is an encrypted package; encrypted packages cannot be burnt over the network.</source>
        <translation>%1 是加密固件包；加密固件包不能通过网络烧录。</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>It is detected that tftpd32.exe is running. Close it.</source>
        <translation>检测到 tftpd32.exe 正在运行，请将其关闭。</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>The host address and the board&apos;s IP address, netmask and gateway must each be four numbers from 0 to 255 joined by dots. Check them with &quot;IP config&quot;.</source>
        <translation>主机地址以及单板的 IP 地址、子网掩码和网关都必须是用点分隔的四个 0 到 255 之间的数字。请在“IP 配置”中检查。</translation>
    </message>
    <message>
        <source>No valid Vid: enter the board&apos;s USB vendor id in hexadecimal digits (1 to FFFF).</source>
        <translation>Vid 无效：请输入单板的 USB 厂商 ID（十六进制数字，1 到 FFFF）。</translation>
    </message>
    <message>
        <source>No valid Pid: enter the board&apos;s USB product id in hexadecimal digits (0 to FFFF).</source>
        <translation>Pid 无效：请输入单板的 USB 产品 ID（十六进制数字，0 到 FFFF）。</translation>
    </message>
</context>
</TS>
