<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnCtrl</name>
    <message>
        <source>Pass</source>
        <translation>通过</translation>
    </message>
    <message>
        <source>Doing</source>
        <translation>进行中</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待</translation>
    </message>
    <message>
        <source>Fail</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Wait random number timeout.</source>
        <translation>等待随机数超时。</translation>
    </message>
    <message>
        <source>Wait start flag (C) timeout.</source>
        <translation>等待起始标志(C)超时。</translation>
    </message>
    <message>
        <source>Wait ACK timeout.</source>
        <translation>等待ACK超时。</translation>
    </message>
    <message>
        <source>Sending file timeout.</source>
        <translation>发送文件超时。</translation>
    </message>
    <message>
        <source>Wait EOT ACK C timeout.</source>
        <translation>等待EOT ACK C超时。</translation>
    </message>
    <message>
        <source>Wait zero ACK timeout.</source>
        <translation>等待零包ACK超时。</translation>
    </message>
    <message>
        <source>Wait next packet timeout.</source>
        <translation>等待下一包超时。</translation>
    </message>
    <message>
        <source>Wait VKLoader ACK timeout.</source>
        <translation>等待VKLoader ACK超时。</translation>
    </message>
    <message>
        <source>Wait VKLoader End ACK timeout.</source>
        <translation>等待VKLoader结束ACK超时。</translation>
    </message>
    <message>
        <source>%1 is gone: the device hung up or was removed.</source>
        <translation>%1 已不存在：设备已挂断或被拔出。</translation>
    </message>
    <message>
        <source>version:</source>
        <translation>版本：</translation>
    </message>
    <message>
        <source>Connecting...Reset the device...
</source>
        <translation>正在连接...请复位设备...
</translation>
    </message>
    <message>
        <source>Failed to open %1, please check ip:port is right or is occupied.</source>
        <translation>打开%1失败，请检查ip:端口是否正确或已被占用。</translation>
    </message>
    <message>
        <source>The current serial port cannot use the baud rate,</source>
        <translation>当前串口无法使用该波特率，</translation>
    </message>
    <message>
        <source>The current serial port cannot use the parity bit,</source>
        <translation>当前串口无法使用该校验位，</translation>
    </message>
    <message>
        <source>The current serial port cannot use the data bits,</source>
        <translation>当前串口无法使用该数据位，</translation>
    </message>
    <message>
        <source>The current serial port cannot use the stop bits,</source>
        <translation>当前串口无法使用该停止位，</translation>
    </message>
    <message>
        <source> Change the baud rate or check the serial port.</source>
        <translation> 请更换波特率或检查串口。</translation>
    </message>
</context>
<context>
    <name>PortClaim</name>
    <message>
        <source>%1 is in use by another burn of this program: a port burns one board at a time. Nothing was done; start again once that burn has ended, or choose another port.</source>
        <translation>%1 正被本程序的另一次烧写使用：一个端口一次只烧写一块板。未执行任何操作；请在该烧写结束后重新开始，或选择其他端口。</translation>
    </message>
    <message>
        <source>%1 is in use by another run of the program (process %2): a port burns one board at a time. Nothing was done; start again once that run has ended, or choose another port.</source>
        <translation>%1 正被本程序的另一次运行使用（进程 %2）：一个端口一次只烧写一块板。未执行任何操作；请在该运行结束后重新开始，或选择其他端口。</translation>
    </message>
    <message>
        <source>%1 is in use by another run of the program: a port burns one board at a time. Nothing was done; start again once that run has ended, or choose another port.</source>
        <translation>%1 正被本程序的另一次运行使用：一个端口一次只烧写一块板。未执行任何操作；请在该运行结束后重新开始，或选择其他端口。</translation>
    </message>
</context>
</TS>
